// vaskor.cloud.services.actions.fenwold: the action that fetches the basic authentication credentials of an environment.
#include "vk_action.hpp"

using namespace vk;

VK_MODULE(fenwold) {
    // env_name must be exactly a str. application_name and application_uuid default to None, are
    // not checked, and are sent in payload order with uuid first. With Result::ResponseModel the
    // model receives every top-level key of the reply as a keyword,
    // AddBasicAuthResponse(**response_data), rather than only the details. The same model is
    // returned by the kelmura action, so changing its fields affects both actions.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "AddBasicAuthResponse"},
        .name = "GetBasicAuthCredentialsAction",
        .doc = "Class to handle the retrieval of basic authentication credentials.\n"
               "\n"
               "    This class provides functionality to get basic authentication credentials for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "AddBasicAuthResponse",
                   .doc = "Executes the action to retrieve basic authentication credentials with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            AddBasicAuthResponse: The response containing the basic authentication credentials.\n"
                          "        ",
                   .locals = {"encrypted_data", "response"}},
        .command = "GetBasicAuthCredentials",
        .payload = {"env_name", "application_uuid", "application_name"},
        .result = Result::ResponseModel,
        .model = "AddBasicAuthResponse",
    });
}
