// vaskor.cloud.services.actions.zantiver: the action that checks the status of a deployment.
#include "vk_action.hpp"

using namespace vk;

// Module init that registers UpdateDeployAction, importing UpdateDeployStatusResponse for its
// return annotation and its DetailsModel result.
VK_MODULE(zantiver) {
    // The spec takes no environment or application selectors: deployment_id is the only parameter
    // after self and the single payload key, and the command it names is CheckDeployStatus. Both
    // encrypted_data and response_data are locals, as in the other actions that return a model.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "UpdateDeployStatusResponse"},
        .name = "UpdateDeployAction",
        .doc = "Class to handle the update of deployment status.\n"
               "\n"
               "    This class provides functionality to update the status of a deployment using the given deployment ID.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("deployment_id")},
                   .ret = "UpdateDeployStatusResponse",
                   .doc = "Updates the status of a deployment with the given deployment ID.\n"
                          "\n"
                          "        Args:\n"
                          "            deployment_id (str): The ID of the deployment to be updated.\n"
                          "\n"
                          "        Returns:\n"
                          "            UpdateDeployStatusResponse: The response containing the updated deployment status.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "CheckDeployStatus",
        .payload = {"deployment_id"},
        .result = Result::DetailsModel,
        .model = "UpdateDeployStatusResponse",
    });
}
