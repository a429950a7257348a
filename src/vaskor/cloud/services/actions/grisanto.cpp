// vaskor.cloud.services.actions.grisanto: the action that deletes an environment.
#include "vk_action.hpp"

using namespace vk;

// Defines DeleteEnvAction. Its action sends the EnvDelete command and returns the whole reply as a
// CreateEnvResponse, the same model the molquist creation action returns.
VK_MODULE(grisanto) {
    // All three parameters are keyword-only, so a positional call such as action("prod") is
    // rejected at binding. Callers write action(env_name="prod", application_uuid=u). Only
    // env_name is checked as exactly a str. The payload sends env_name, then application_uuid,
    // then application_name, with None for any optional left out. The result is
    // CreateEnvResponse(**response_data).
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "CreateEnvResponse"},
        .name = "DeleteEnvAction",
        .doc = "Class to handle the deletion of an environment.\n"
               "\n"
               "    This class provides functionality to remove an environment for a given application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name", true),
                              optional_text("application_name", true),
                              optional_text("application_uuid", true)},
                   .ret = "CreateEnvResponse",
                   .doc = "Executes the environment deletion action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            CreateEnvResponse: The response data after the environment deletion action.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "EnvDelete",
        .payload = {"env_name", "application_uuid", "application_name"},
        .result = Result::ResponseModel,
        .model = "CreateEnvResponse",
    });
}
