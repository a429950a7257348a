// The cloud action frame (see vk_action.hpp): the seven steps of `action`,
// once for all twenty action modules.
#include "vk_action.hpp"
#include "types.hpp"

#include <memory>
#include <string>

namespace vk {

struct ActionPlan {
    struct Entry {
        nb::object key;  // interned: the parameter's own name
        int index;       // where the bound argument sits in the frame
    };
    Result result;
    nb::object command;
    mutable Name model;  // its lookup cache is the only thing a call changes
    int data_from = -1;  // -1: the credentials of self._credentials_data()
    std::vector<Entry> entries;
};

namespace {

// Module globals (looked up at every call).
Name n_base64{"base64"};

// Attributes and methods of other objects.
Name n__credentials_data{"_credentials_data"};
Name n_execute_transaction{"execute_transaction"};
Name n_b64encode{"b64encode"};
Name n_decode{"decode"};

// Texts used as keys and values.
Name s_data{"data"};
Name s_details{"details"};
Name s_utf_8{"utf-8"};

VK_LOAD int param_index(const FuncDef &def, const char *name) {
    for (size_t i = 0; i < def.params.size(); ++i)
        if (std::string(def.params[i].name) == name) return int(i);
    load_raise(PyExc_SystemError, "%s.action has no parameter %s", def.name, name);
}

VK_LOAD std::unique_ptr<ActionPlan> plan_for(const ActionDef &def) {
    bool needs_model = def.result == Result::DetailsModel || def.result == Result::ResponseModel;
    if (needs_model != (def.model != nullptr))
        load_raise(PyExc_SystemError, "%s: a response model goes with the model results only", def.name);
    if (def.result == Result::DetailsDict && def.action.ret_check != T::Dict)
        load_raise(PyExc_SystemError, "%s: a details dictionary is returned through the dict check", def.name);
    auto plan = std::make_unique<ActionPlan>();
    plan->result = def.result;
    plan->command = load_check(PyUnicode_InternFromString(def.command));
    if (def.model) plan->model = Name{def.model};
    if (def.data_from) plan->data_from = param_index(def.action, def.data_from);
    for (const char *key : def.payload) {
        int index = param_index(def.action, key);
        plan->entries.push_back({load_check(PyUnicode_InternFromString(key)), index});
    }
    return plan;
}

// base64.b64encode(encrypted_data).decode("utf-8")
Ret base64_text(Frame &f, nb::handle encrypted_data) {
    nb::object base64 = TRY(f.g(n_base64));
    nb::object encoded = TRY(call_method(base64, n_b64encode, {encrypted_data}));
    // bytes.decode cannot be overridden: decode an exact bytes object directly
    // (about 380 instructions saved per action).
    if (PyBytes_CheckExact(encoded.ptr()))
        return check(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()), nullptr));
    return call_method(encoded, n_decode, {s_utf_8});
}

// response_data["details"]
Ret details(nb::handle response) { return getitem(response, s_details); }

}  // namespace

VK_LOAD const ActionPlan *prepare_action(Module &mod, ActionDef &def, BodyRef body, const ActionPlan *prepared) {
    mod.import_as("base64", "base64");
    if (def.import.module) mod.import_from(def.import.module, {def.import.name});
    mod.import_from("vaskor.cloud.services.actions.base", {"CloudActionBase"});

    std::unique_ptr<ActionPlan> plan = prepared ? nullptr : plan_for(def);
    def.action.body = body;
    ClassBuilder(mod, def.name, {mod.get("CloudActionBase")}, def.doc).def(def.action).finish();
    return prepared ? prepared : plan.release();
}

Ret run_action(Frame &f, const ActionPlan &p) {
    nb::handle self = f.self();

    // encrypted_data = self._credentials_data()
    nb::object encrypted_data =
        p.data_from < 0 ? TRY(call_method(self, n__credentials_data, {})) : nb::borrow(f[p.data_from]);

    // response_data = self.execute_transaction(<command>, {"data": ..., <key>: <argument>, ...})
    // The method is looked up before its arguments are made, as the call reads.
    nb::object execute_transaction = TRY(attr(self, n_execute_transaction));
    nb::object payload = TRY(check(cpython::dict_with_room(Py_ssize_t(1 + p.entries.size()))));
    nb::object data = TRY(base64_text(f, encrypted_data));
    TRY(check_int(PyDict_SetItem(payload.ptr(), s_data.get(), data.ptr())));
    for (const ActionPlan::Entry &e : p.entries)
        TRY(check_int(PyDict_SetItem(payload.ptr(), e.key.ptr(), f.a[e.index])));
    nb::object response_data = TRY(call_bound(execute_transaction, {p.command, payload}));

    switch (p.result) {
        case Result::DetailsModel: {
            // return <model>(**response_data["details"])
            nb::object model = TRY(f.g(p.model));
            nb::object details_member = TRY(details(response_data));
            return call_kwargs(model, details_member);
        }
        case Result::ResponseModel: {
            // return <model>(**response_data)
            nb::object model = TRY(f.g(p.model));
            return call_kwargs(model, response_data);
        }
        case Result::DetailsDict:
            // return response_data["details"]   (the return check follows)
            return details(response_data);
        case Result::Ack:
            // return True
            break;
    }
    return nb::borrow(Py_True);
}

}  // namespace vk
