// vaskor.cloud.services.actions.kelmura: the action that puts basic authentication on an environment.
#include "vk_action.hpp"

using namespace vk;

// Defines AddBasicAuthAction. Its action sends the AddBasicAuth command and wraps the whole reply
// in AddBasicAuthResponse, which is imported from vaskor.cloud.models.base at load.
VK_MODULE(kelmura) {
    // Only env_name is checked as exactly a str. username and password are optional and unchecked,
    // so they default to None and are still sent under their keys. The payload places them right
    // after env_name and before application_uuid and application_name. For example, action("prod",
    // username="u", password="p") sends those five keys after "data", and the return value is
    // AddBasicAuthResponse(**response_data), so each top-level reply key arrives as a keyword
    // argument.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "AddBasicAuthResponse"},
        .name = "AddBasicAuthAction",
        .doc = "Action class for adding basic authentication.",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("username"),
                              optional_text("password"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "AddBasicAuthResponse",
                   .doc = "Executes the action to add basic authentication.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            username (str | None, optional): The username for basic authentication. Defaults to None.\n"
                          "            password (str | None, optional): The password for basic authentication. Defaults to None.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            AddBasicAuthResponse: The response containing the basic authentication details.\n"
                          "        ",
                   .locals = {"encrypted_data", "response"}},
        .command = "AddBasicAuth",
        .payload = {"env_name", "username", "password", "application_uuid", "application_name"},
        .result = Result::ResponseModel,
        .model = "AddBasicAuthResponse",
    });
}
