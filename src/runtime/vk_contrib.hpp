// The contributed-models directory of a contributed module, shared by the
// schema loader and the build mixins.
//
// For one entry of `settings.CONTRIBS` (a dotted path such as "a.b.Config"):
//   module_path, _ = entry.rsplit(".", 1)
//   Path(importlib.import_module(module_path).__file__).parent / "models"
// `Path` and `importlib` are the calling module's globals, looked up at every
// use (in that order, as the expression reads); whether the directory exists
// is not checked.
#pragma once

#include "vk.hpp"

namespace vk {

nb::object contrib_models_path(const Frame &f, nb::handle contrib_path);

// settings.CONTRIBS through the calling module's `settings` global, read now.
nb::object contribs(const Frame &f);

// for contrib_path in settings.CONTRIBS: fn(contrib_models_path(contrib_path))
template <class Fn>
void for_each_contrib_models_path(const Frame &f, Fn &&fn) {
    nb::object it = check(PyObject_GetIter(contribs(f).ptr()));
    while (PyObject *item = PyIter_Next(it.ptr())) {
        nb::object contrib_path = nb::steal(item);
        fn(contrib_models_path(f, contrib_path));
    }
    if (PyErr_Occurred()) raise_current();
}

}  // namespace vk
