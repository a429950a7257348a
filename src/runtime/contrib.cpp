// The contributed-models directory rule (see vk_contrib.hpp).
#include "vk_contrib.hpp"

namespace vk {

namespace {
Name n_Path{"Path"};
Name n_importlib{"importlib"};
Name n_import_module{"import_module"};
Name n_rsplit{"rsplit"};
Name n___file__{"__file__"};
Name n_parent{"parent"};
Name n_settings{"settings"};
Name n_CONTRIBS{"CONTRIBS"};
Name s_dot{"."};
Name s_models{"models"};
}  // namespace

// Reads settings.CONTRIBS, with settings looked up among the module's globals at each call.
Ret contribs(const Frame &f) {
    nb::object settings = TRY(f.g(n_settings));
    return attr(settings, n_CONTRIBS);
}

// Splits contrib_path once at its last dot, imports the part before it and returns the models
// directory beside that module's file; "a.b.apps.Config" gives import_module("a.b.apps"), then
// Path(its __file__).parent / "models".
Ret contrib_models_path(const Frame &f, nb::handle contrib_path) {
    static Int one{1};
    nb::object parts[2];
    nb::object split = TRY(call_method(contrib_path, n_rsplit, {s_dot, one}));
    // The two-way unpack fails for a path without a dot, whose split gives one part.
    TRY(unpack(split, parts));
    nb::handle module_path = parts[0];
    nb::object path_cls = TRY(f.g(n_Path));
    nb::object importlib = TRY(f.g(n_importlib));
    nb::object import_module = TRY(attr(importlib, n_import_module));
    nb::object module = TRY(call(import_module, {module_path}));
    nb::object file = TRY(attr(module, n___file__));
    nb::object path = TRY(call(path_cls, {file}));
    nb::object parent = TRY(attr(path, n_parent));
    return div(parent, s_models);
}

}  // namespace vk
