// vaskor.cloud.services.actions.cordubin: the action that takes an IP address off an environment's allowlist.
#include "vk_action.hpp"

using namespace vk;

// Defines DeleteAllowlistIPAction. Its action sends the RemoveAllowlistIP command for an
// environment and returns True without reading the reply.
VK_MODULE(cordubin) {
    // Only env_name is checked as exactly a str. The three optional texts default to None and are
    // sent even then. The dict follows the payload list, not the signature: action("prod",
    // ip_address=ip) sends {"data": ..., "env_name": "prod", "ip_address": ip, "application_uuid":
    // None, "application_name": None}, so application_uuid comes ahead of application_name.
    define_action(mod, {
        .name = "DeleteAllowlistIPAction",
        .doc = "Class to handle the deletion of an allowlist IP action.",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("ip_address"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "bool",
                   .doc = "Executes the allowlist IP deletion action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            ip_address (str | None, optional): The IP address to remove from the allowlist. Defaults to None.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the action was successful.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "RemoveAllowlistIP",
        .payload = {"env_name", "ip_address", "application_uuid", "application_name"},
        .result = Result::Ack,
    });
}
