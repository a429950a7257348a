// vaskor.cloud.services.actions.holbrin: the action that adds a secret to an application.
#include "vk_action.hpp"

using namespace vk;

// Defines AddSecretAction. Its action sends the CreateSecret command with a secret's name and
// value and returns True without reading the reply.
VK_MODULE(holbrin) {
    // secret_name, secret_value and env_name must each be exactly a str; the two application
    // identifiers default to None and are not checked. Here the payload order matches the
    // signature, so action("KEY", "v", "prod") sends {"data": ..., "secret_name": "KEY",
    // "secret_value": "v", "env_name": "prod", "application_uuid": None, "application_name":
    // None}. secret_value goes into the dict as given, outside the base64-encoded data.
    define_action(mod, {
        .name = "AddSecretAction",
        .doc = "Action class for adding a secret to an application.",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("secret_name"),
                              text_param("secret_value"),
                              text_param("env_name"),
                              optional_text("application_uuid"),
                              optional_text("application_name")},
                   .ret = "bool",
                   .doc = "Executes the action to add a secret to an application.\n"
                          "\n"
                          "        Args:\n"
                          "            secret_name (str): The name of the secret.\n"
                          "            secret_value (str): The value of the secret.\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the secret was added successfully.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "CreateSecret",
        .payload = {"secret_name", "secret_value", "env_name", "application_uuid", "application_name"},
        .result = Result::Ack,
    });
}
