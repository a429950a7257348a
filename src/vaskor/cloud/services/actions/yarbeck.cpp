// vaskor.cloud.services.actions.yarbeck: the action that exposes an application's database.
#include "vk_action.hpp"

using namespace vk;

// Module init that registers ExposeDBAction; typing.Any is imported so that the dict[str, Any]
// return annotation can be resolved.
VK_MODULE(yarbeck) {
    // Unlike the actions that return a model, this one sets no .model. Instead it pairs the
    // DetailsDict result with ret_check T::Dict, so the returned value is checked as a dictionary
    // rather than against a model class. ip_address is optional here, like the application
    // selectors, and it is the last payload key; env_name is the only required argument.
    define_action(mod, {
        .import = {"typing", "Any"},
        .name = "ExposeDBAction",
        .doc = "Class to handle the exposure of a database.\n"
               "\n"
               "    This class provides functionality to expose a database for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("application_name"),
                              optional_text("application_uuid"),
                              optional_text("ip_address")},
                   .ret = "dict[str, Any]",
                   .ret_check = T::Dict,
                   .doc = "Executes the database exposure action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "            ip_address (str | None, optional): The IP address to expose the database to. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            dict[str, Any]: The response details of the database exposure.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "ExposeApplicationDB",
        .payload = {"env_name", "application_uuid", "application_name", "ip_address"},
        .result = Result::DetailsDict,
    });
}
