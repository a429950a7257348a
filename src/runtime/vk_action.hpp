// The cloud action frame: the one `action` method that every module of
// vaskor.cloud.services.actions runs, driven by the module's table.
//
// A module is its ActionDef and one call:
//
//     VK_MODULE(vintaro) { define_action(mod, {...}); }
//
// Loading it binds, in this order, `base64`, the table's one further import
// (if any) and `CloudActionBase`, then creates the action class through the
// metaclass of `CloudActionBase`, with its docstring and the method `action`
// built from `def.action` (parameters, annotations, exact checks, defaults,
// docstring, locals).  Calling `action` does, after binding and the checks:
//
//     encrypted_data = self._credentials_data()     # or the `data_from` argument
//     response_data = self.execute_transaction(
//         <command>,
//         {"data": base64.b64encode(encrypted_data).decode("utf-8"),
//          <key>: <argument of the same name>, ...})
//     return <result>
//
// where <result> is, by `def.result`:
//     DetailsModel   <model>(**response_data["details"])
//     ResponseModel  <model>(**response_data)
//     DetailsDict    response_data["details"]   (exactly a dict or None: the
//                                                method's return check)
//     Ack            True                       (the response is not read)
// `base64` and <model> are module globals, looked up at every call.
#pragma once

#include "vk.hpp"

namespace vk {

enum class Result : uint8_t { DetailsModel, ResponseModel, DetailsDict, Ack };

// The parameter rows the actions share: a required text (exactly a str) and
// an optional one (annotated "str | None", None by default); keyword-only
// when `kwonly`.
inline Param text_param(const char *name, bool kwonly = false) { return {name, "str", T::Str, kwonly}; }
inline Param optional_text(const char *name, bool kwonly = false) {
    return {name, "str | None", T::Any, kwonly, nb::none()};
}

// `from <module> import <name>`
struct Import {
    const char *module = nullptr;
    const char *name = nullptr;
};

struct ActionDef {
    Import import = {};                 // the import between `base64` and `CloudActionBase`
    const char *name;                   // the class
    const char *doc;                    // its docstring
    FuncDef action;                     // the method (its body is the frame's)
    const char *command;                // the command identifier, sent as it is
    std::vector<const char *> payload;  // keys after "data", in order; each names a parameter
    Result result;
    const char *model = nullptr;        // module global called for the model results
    const char *data_from = nullptr;    // parameter whose bytes go under "data", in
                                        // place of self._credentials_data()
};

// What the frame keeps of a table (runtime-private).
struct ActionPlan;

const ActionPlan *prepare_action(Module &mod, ActionDef &def, BodyRef body, const ActionPlan *prepared);
Ret run_action(Frame &f, const ActionPlan &plan);

// Each action module is one translation unit defining one action, so the
// plan of "this module's action" is a variable of the including unit.  A
// reloaded module (a fresh exec of the same library) keeps the first plan,
// which an older class of the same library may still be running.
namespace {
[[maybe_unused]] const ActionPlan *this_action = nullptr;

[[maybe_unused]] VK_BODY Ret this_action_body(Frame &f) { return run_action(f, *this_action); }

[[maybe_unused]] void define_action(Module &mod, ActionDef def) {
    this_action = prepare_action(mod, def, body<this_action_body>, this_action);
}
}  // namespace

}  // namespace vk
