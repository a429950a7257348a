// vaskor.mixins.ferrowin: the mixin that registers the framework's internal
// classes with the schema-version manager.
#include "vk.hpp"

using namespace vk;

namespace {

Name n_HistoricalSchemaVersionManager{"HistoricalSchemaVersionManager"};
Name n_register_last_version{"register_last_version"};

// The internal classes, each registered with the empty version.
Name s_Object{"Object"};
Name s_Transaction{"Transaction"};
Name s_Metadata{"Metadata"};
Name s_Reference{"Reference"};
Name s_Migration{"Migration"};
Name s_empty{""};

// A static method with no self. Each call builds a new `HistoricalSchemaVersionManager` and
// registers five class names on it, each with an empty version string.
VK_BODY Ret register_internal_classes(Frame &f) {
    nb::object manager_cls = TRY(f.g(n_HistoricalSchemaVersionManager));
    nb::object schema_version_manager = TRY(call(manager_cls, {}));
    // Registration follows the order Object, Transaction, Metadata, Reference, Migration. The
    // first failure stops the loop, and calls already made are not undone here.
    for (Name *internal_class : {&s_Object, &s_Transaction, &s_Metadata, &s_Reference, &s_Migration})
        TRY(call_method(schema_version_manager, n_register_last_version, {*internal_class, s_empty}));
    return nb::none();
}

}  // namespace

VK_MODULE(ferrowin) {
    // The import puts the manager class into the module globals, where `f.g` finds it when the
    // method runs.
    mod.import_from("vaskor_data.connections.historical.schema_version_manager", {"HistoricalSchemaVersionManager"});

    // The class has no bases, and its only member is the static registration method.
    ClassBuilder(mod, "ClassVersionsMixin", {}, "Mixin class to manage class versions and related table schemas.")
        .def({.name = "register_internal_classes",
              .params = {},
              .ret = "None",
              .body = body<register_internal_classes>,
              .kind = Kind::Static,
              .locals = {"schema_version_manager", "internal_class"}})
        .finish();
}
