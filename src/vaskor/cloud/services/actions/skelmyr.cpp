// vaskor.cloud.services.actions.skelmyr: the action that creates a client session from the caller's encrypted data.
#include "vk_action.hpp"

using namespace vk;

// Defines CreateSessionAction. Its action sends the caller's encrypted bytes with the
// CreateClientSession command and returns CreateSessionDetails built from the reply's details.
VK_MODULE(skelmyr) {
    // data_from makes the encrypted_data parameter, checked by its T::Bytes type, replace
    // self._credentials_data(). With an empty payload the request is only {"data":
    // base64.b64encode(encrypted_data).decode("utf-8")}. The locals list holds just response_data,
    // since encrypted_data is already a parameter.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "CreateSessionDetails"},
        .name = "CreateSessionAction",
        .doc = "Class to handle the creation of a client session.",
        .action = {.name = "action",
                   .params = {{"self"},
                              {"encrypted_data", "bytes", T::Bytes}},
                   .ret = "CreateSessionDetails",
                   .doc = "Executes the client session creation action with the given encrypted data.\n"
                          "\n"
                          "        Args:\n"
                          "            encrypted_data (bytes): The encrypted data required for session creation.\n"
                          "\n"
                          "        Returns:\n"
                          "            CreateSessionDetails: The response model with the details of the created session.\n"
                          "        ",
                   .locals = {"response_data"}},
        .command = "CreateClientSession",
        .payload = {},
        .result = Result::DetailsModel,
        .model = "CreateSessionDetails",
        .data_from = "encrypted_data",
    });
}
