// vaskor.cloud.services.actions.rusphel: the action that lists the dependencies of an application.
#include "vk_action.hpp"

using namespace vk;

// Defines ListDependenciesAction. Its action sends the ListApplicationDependencies command and
// builds ListDependenciesDetails from the details of the reply; the model is imported from
// vaskor.cloud.models.base at load.
VK_MODULE(rusphel) {
    // env_name is checked as exactly a str, and the optional name and uuid default to None; the
    // payload sends uuid before name. With Result::DetailsModel the method reads
    // response_data["details"] and unpacks it as keywords. A reply whose details key is missing or
    // is not a mapping therefore raises there instead of being returned as is; the elvashti
    // listing takes the same path.
    define_action(mod, {
        .import = {"vaskor.cloud.models.base", "ListDependenciesDetails"},
        .name = "ListDependenciesAction",
        .doc = "Class to handle the listing of application dependencies.\n"
               "\n"
               "    This class provides functionality to list dependencies for a given environment and application.\n"
               "    ",
        .action = {.name = "action",
                   .params = {{"self"},
                              text_param("env_name"),
                              optional_text("application_name"),
                              optional_text("application_uuid")},
                   .ret = "ListDependenciesDetails",
                   .doc = "Executes the action to list application dependencies with the given parameters.\n"
                          "\n"
                          "        Args:\n"
                          "            env_name (str): The name of the environment.\n"
                          "            application_name (str | None, optional): The name of the application. Defaults to None.\n"
                          "            application_uuid (str | None, optional): The UUID of the application. Defaults to None.\n"
                          "\n"
                          "        Returns:\n"
                          "            ListDependenciesDetails: The response containing the list of application dependencies.\n"
                          "        ",
                   .locals = {"encrypted_data", "response_data"}},
        .command = "ListApplicationDependencies",
        .payload = {"env_name", "application_uuid", "application_name"},
        .result = Result::DetailsModel,
        .model = "ListDependenciesDetails",
    });
}
