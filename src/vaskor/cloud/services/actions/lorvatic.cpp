// vaskor.cloud.services.actions.lorvatic: the action that takes basic authentication off an environment.
#include "vk_action.hpp"

using namespace vk;

// Defines DeleteBasicAuthAction. Its action sends the RemoveBasicAuth command for an environment
// and returns True without reading the reply; unlike the adding action, it imports no model.
VK_MODULE(lorvatic) {
    // The signature matches the credentials lookup in fenwold: env_name exactly a str, then
    // application_name and application_uuid defaulting to None. The payload reverses the last two,
    // so action("prod", "app") sends {"data": ..., "env_name": "prod", "application_uuid": None,
    // "application_name": "app"}. The second positional argument is the name, not the uuid.
    define_action(mod, {
        .name = "DeleteBasicAuthAction",
        .doc = "Class to handle the deletion of basic authentication.\n"
               "\n"
               "    This class provides functionality to remove basic authentication for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "bool",
                   .doc = "Executes the basic authentication deletion action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the basic authentication deletion action was successful.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "RemoveBasicAuth",
        .payload = {"env_name", "application_uuid", "application_name"},
        .result = Result::Ack,
    });
}
