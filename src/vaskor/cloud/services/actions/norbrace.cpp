// vaskor.cloud.services.actions.norbrace: the action that lists the environments of an application.
#include "vk_action.hpp"

using namespace vk;

// Defines ListEnvsAction. Its action sends the EnvList command and wraps the whole reply in
// ListEnvsResponse, which is imported from vaskor.cloud.models.base at load.
VK_MODULE(norbrace) {
    // Both parameters are keyword-only, optional and unchecked, so action() is a valid call and
    // sends {"data": ..., "application_uuid": None, "application_name": None}. Nothing here
    // requires either identifier before the request goes out. The result is
    // ListEnvsResponse(**response_data), with the model looked up as a module global at each call.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "ListEnvsResponse"},
        .name = "ListEnvsAction",
        .doc = "Class to handle the listing of environments.\n"
               "\n"
               "    This class provides functionality to list environments for a given application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              optional_text("application_name", true),
                              optional_text("application_uuid", true)},
                   .ret = "ListEnvsResponse",
                   .doc = "Executes the action to list environments with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            ListEnvsResponse: The response containing the list of environments.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "EnvList",
        .payload = {"application_uuid", "application_name"},
        .result = Result::ResponseModel,
        .model = "ListEnvsResponse",
    });
}
