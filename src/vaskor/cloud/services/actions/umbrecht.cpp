// vaskor.cloud.services.actions.umbrecht: the action that puts an IP address on an environment's allowlist.
#include "vk_action.hpp"

using namespace vk;

// Module init that registers AddAllowlistIPAction. It imports no model: the result kind is Ack and
// the return annotation is a plain bool.
VK_MODULE(umbrecht) {
    // env_name is the only required parameter. ip_address is optional text like the two
    // application selectors, and all four names appear in the payload with application_uuid ahead
    // of application_name. The Ack actions declare only encrypted_data as a local, with no
    // response_data.
    define_action(mod, {
        .name = "AddAllowlistIPAction",
        .doc = "Action class for adding an IP address to the allowlist.",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("ip_address"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "bool",
                   .doc = "Executes the action to add an IP address to the allowlist.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            ip_address (str | None, optional): The IP address to add to the allowlist. Defaults to None.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the action was successful.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "AddAllowlistIP",
        .payload = {"env_name", "ip_address", "application_uuid", "application_name"},
        .result = Result::Ack,
    });
}
