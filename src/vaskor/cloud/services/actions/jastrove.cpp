// vaskor.cloud.services.actions.jastrove: the action that removes a dependency of an application.
#include "vk_action.hpp"

using namespace vk;

// Defines DeleteDepenencyAction. Its action sends the RemoveApplicationDependency command for one
// dependency and returns True without reading the reply.
VK_MODULE(jastrove) {
    // dependency_name and env_name are checked as exactly str and taken in that order, but the
    // payload puts env_name first. For example, action("redis", "prod") sends {"data": ...,
    // "env_name": "prod", "dependency_name": "redis", "application_uuid": None,
    // "application_name": None}. Swapped positional arguments would still pass the checks, so
    // passing these two by keyword avoids a silent mix-up.
    define_action(mod, {
        .name = "DeleteDepenencyAction",
        .doc = "Class to handle the deletion of an application dependency.\n"
               "\n"
               "    This class provides functionality to remove a specified dependency for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("dependency_name"),
                              text_param("env_name"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "bool",
                   .doc = "Executes the application dependency deletion action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            dependency_name (str): The name of the dependency to remove.\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the application dependency deletion action was successful.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "RemoveApplicationDependency",
        .payload = {"env_name", "dependency_name", "application_uuid", "application_name"},
        .result = Result::Ack,
    });
}
