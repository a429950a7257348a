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

Ret contrib_models_path(const Frame &f, nb::handle contrib_path);

// settings.CONTRIBS through the calling module's `settings` global, read now.
Ret contribs(const Frame &f);

// for contrib_path in settings.CONTRIBS: TRY(fn(contrib_models_path(contrib_path)))
// -- `fn` takes the models directory (nb::handle) and gives a Status.
template <class Fn>
Status for_each_contrib_models_path(const Frame &f, Fn &&fn) {
    nb::object all = TRY(contribs(f));
    // Like a loop variable, each path lives until the next one replaces it.
    nb::object models_path;
    return for_each(all, [&](nb::handle contrib_path) -> Status {
        models_path = TRY(contrib_models_path(f, contrib_path));
        return fn(nb::handle(models_path));
    });
}

}  // namespace vk
