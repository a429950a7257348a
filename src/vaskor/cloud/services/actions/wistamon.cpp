// vaskor.cloud.services.actions.wistamon: the action that adds a dependency to an application.
#include "vk_action.hpp"

using namespace vk;

// Module init that registers AddDepenencyAction. Its spec names the AddApplicationDependency
// command and an Ack result with a bool return annotation.
VK_MODULE(wistamon) {
    // Two parameters are required here, dependency_name and env_name, and both are checked as
    // text. The payload starts with env_name even though dependency_name comes first in the
    // signature, so the two lists must be kept in step by name rather than by position.
    define_action(mod, {
        .name = "AddDepenencyAction",
        .doc = "Action class for adding a dependency to an application.",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("dependency_name"),
                              text_param("env_name"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "bool",
                   .doc = "Executes the action to add a dependency to an application.\n"
                          "\n"
                          "        Args:\n"
                          "            dependency_name (str): The name of the dependency to add.\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the action was executed successfully.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "AddApplicationDependency",
        .payload = {"env_name", "dependency_name", "application_uuid", "application_name"},
        .result = Result::Ack,
    });
}
