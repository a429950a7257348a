// vaskor.cloud.services.actions.elvashti: the action that lists the deployments.
#include "vk_action.hpp"

using namespace vk;

// Defines ListDeploysAction. Its action sends the ListDeploys command and builds a
// ListDeployResponse from the details of the reply. Loading the module also imports
// ListDeployResponse from vaskor.cloud.models.base as a module global.
VK_MODULE(elvashti) {
    // list_all is keyword-only and defaults to True. Being typed T::Any, it is not checked despite
    // its bool annotation, so action(list_all=False) sends "list_all": False. The result is
    // ListDeployResponse(**response_data["details"]), with the model looked up by name at each
    // call.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "ListDeployResponse"},
        .name = "ListDeploysAction",
        .doc = "Class to handle the listing of deployments.\n"
               "\n"
               "    This class provides functionality to list deployments for a given environment.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              {"list_all", "bool", T::Any, true, nb::bool_(true)}},
                   .ret = "ListDeployResponse",
                   .doc = "Executes the action to list deployments with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            list_all (bool, optional): Whether to list all deployments. Defaults to True.\n"
                          "\n"
                          "        Returns:\n"
                          "            ListDeployResponse: The response containing the list of deployments.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "ListDeploys",
        .payload = {"list_all"},
        .result = Result::DetailsModel,
        .model = "ListDeployResponse",
    });
}
