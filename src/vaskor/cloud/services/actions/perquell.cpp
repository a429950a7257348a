// vaskor.cloud.services.actions.perquell: the action that deletes a secret of an application.
#include "vk_action.hpp"

using namespace vk;

// Defines DeleteSecretAction. Its action sends the DeleteSecret command and returns True without
// reading the reply.
VK_MODULE(perquell) {
    // secret_name and env_name are checked as exactly str and taken in that order, while the
    // payload sends env_name first; the optional identifiers come uuid then name in both the
    // signature and the payload. So action("KEY", "prod") sends {"data": ..., "env_name": "prod",
    // "secret_name": "KEY", "application_uuid": None, "application_name": None}. Swapped
    // positional arguments would pass the checks unnoticed.
    define_action(mod, {
        .name = "DeleteSecretAction",
        .doc = "Class to handle the deletion of a secret.\n"
               "\n"
               "    This class provides functionality to remove a specified secret for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("secret_name"),
                              text_param("env_name"),
                              optional_text("application_uuid"),
                              optional_text("application_name")},
                   .ret = "bool",
                   .doc = "Executes the secret deletion action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            secret_name (str): The name of the secret to delete.\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the secret deletion action was successful.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "DeleteSecret",
        .payload = {"env_name", "secret_name", "application_uuid", "application_name"},
        .result = Result::Ack,
    });
}
