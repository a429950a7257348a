// vaskor.cloud.services.actions.tavrenn: the action that fetches the monitoring information of an environment.
#include "vk_action.hpp"

using namespace vk;

// Module init that registers one action class, GetMonitoringInfoAction. GetMonitoringInfoResponse
// is imported from vaskor.cloud.models.base so that both the return annotation and .model name a
// class the module can resolve.
VK_MODULE(tavrenn) {
    // Only env_name is required, and application_name and application_uuid are optional text. The
    // payload lists the same three names as the parameters but puts application_uuid before
    // application_name, so a renamed parameter must be renamed in both lists. Like the other
    // actions here that return data, it declares both encrypted_data and response_data as locals.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "GetMonitoringInfoResponse"},
        .name = "GetMonitoringInfoAction",
        .doc = "Class to handle the retrieval of monitoring information.\n"
               "\n"
               "    This class provides functionality to get monitoring information for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "GetMonitoringInfoResponse",
                   .doc = "Executes the action to retrieve monitoring information with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            GetMonitoringInfoResponse: The response containing the monitoring information.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "GetMonitoringInfo",
        .payload = {"env_name", "application_uuid", "application_name"},
        .result = Result::ResponseModel,
        .model = "GetMonitoringInfoResponse",
    });
}
