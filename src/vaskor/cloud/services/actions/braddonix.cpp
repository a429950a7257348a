// vaskor.cloud.services.actions.braddonix: the action that destroys a deployment.
#include "vk_action.hpp"

using namespace vk;

// Defines DestroyDeployAction. Its action(deployment_id) sends the DestroyAppDeploy command and
// reports success without reading the reply.
VK_MODULE(braddonix) {
    // deployment_id must be exactly a str and is the only payload key, so the request is {"data":
    // <base64 of self._credentials_data()>, "deployment_id": deployment_id}. With Result::Ack the
    // method returns True once execute_transaction completes, whatever the response holds.
    define_action(mod, {
        .name = "DestroyDeployAction",
        .doc = "Class to handle the destruction of a deployment.\n"
               "\n"
               "    This class provides functionality to remove a specified deployment by its ID.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("deployment_id")},
                   .ret = "bool",
                   .doc = "Executes the deployment destruction action with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            deployment_id (str): The ID of the deployment to remove.\n"
                          "\n"
                          "        Returns:\n"
                          "            bool: True if the deployment destruction action was successful.\n"
                          "        ",
                   .locals = {"encrypted_data"}},
        .command = "DestroyAppDeploy",
        .payload = {"deployment_id"},
        .result = Result::Ack,
    });
}
