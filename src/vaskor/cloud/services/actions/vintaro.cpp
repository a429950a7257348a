// vaskor.cloud.services.actions.vintaro: the action that lists the secrets of an environment.
#include "vk_action.hpp"

using namespace vk;

// Module init that registers ListSecretsAction, importing ListSecretsDetails for both the return
// annotation and the DetailsModel result.
VK_MODULE(vintaro) {
    // with_values is the one parameter that is not text: it is annotated bool, checked as T::Any
    // rather than as text, defaults to False, and is forwarded in the payload alongside the text
    // fields. Here the signature already puts application_uuid before application_name, so the
    // four payload keys follow the parameter list in exactly the same order.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "ListSecretsDetails"},
        .name = "ListSecretsAction",
        .doc = "Class to handle the listing of secrets.\n"
               "\n"
               "    This class provides functionality to list secrets for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("application_uuid"),
                              optional_text("application_name"),
                              {"with_values", "bool", T::Any, true, nb::bool_(false)}},
                   .ret = "ListSecretsDetails",
                   .doc = "Executes the action to list secrets with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            with_values (bool, optional): Whether to include the values of the secrets. Defaults to False.\n"
                          "\n"
                          "        Returns:\n"
                          "            ListSecretsDetails: The details of the listed secrets.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "ListSecrets",
        .payload = {"env_name", "application_uuid", "application_name", "with_values"},
        .result = Result::DetailsModel,
        .model = "ListSecretsDetails",
    });
}
