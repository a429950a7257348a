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
Name n_dot{"."};
Name n_models{"models"};
}  // namespace

nb::object contribs(const Frame &f) { return attr(f.g(n_settings), n_CONTRIBS); }

nb::object contrib_models_path(const Frame &f, nb::handle contrib_path) {
    static Int one{1};
    nb::object parts[2];
    unpack(call_method(contrib_path, n_rsplit, {n_dot, one}), parts, 2);
    nb::handle module_path = parts[0];
    nb::object path_cls = f.g(n_Path);
    nb::object import_module = attr(f.g(n_importlib), n_import_module);
    nb::object module = call(import_module, {module_path});
    nb::object file = attr(module, n___file__);
    nb::object parent = attr(call(path_cls, {file}), n_parent);
    return check(PyNumber_TrueDivide(parent.ptr(), n_models.get()));
}

}  // namespace vk
