// vaskor.cloud.services.actions.molquist: the action that creates an environment.
#include "vk_action.hpp"

using namespace vk;

// Defines CreateEnvAction. Its action sends the EnvCreate command and returns the whole reply
// wrapped in CreateEnvResponse, which is imported from vaskor.cloud.models.base at load.
VK_MODULE(molquist) {
    // Every parameter is keyword-only, and only env_name is checked as exactly a str.
    // action(env_name="prod", application_name="app") sends {"data": ..., "env_name": "prod",
    // "application_uuid": None, "application_name": "app"} and returns
    // CreateEnvResponse(**response_data). This table mirrors grisanto's apart from the command, so
    // a change to the model affects both actions.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "CreateEnvResponse"},
        .name = "CreateEnvAction",
        .doc = "Class to handle the creation of an environment action.",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name", true),
                              optional_text("application_name", true),
                              optional_text("application_uuid", true)},
                   .ret = "CreateEnvResponse",
                   .doc = "Executes the environment creation action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment to create.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            CreateEnvResponse: The response model containing the details of the created environment.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "EnvCreate",
        .payload = {"env_name", "application_uuid", "application_name"},
        .result = Result::ResponseModel,
        .model = "CreateEnvResponse",
    });
}
