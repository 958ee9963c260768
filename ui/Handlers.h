#pragma once

#include <QObject>

#include "platform/window/ErrorBox.h"

namespace vellumor {

// Attaches an event handler: each time source emits signal, form's handler
// runs, guarded, with sender (the source itself unless given) as its Sender.
template <typename Form, typename Source, typename Signal>
void ConnectHandler(Form* form, Source* source, Signal signal, void (Form::*handler)(QObject*),
                    QObject* sender = nullptr) {
  QObject* const from = sender ? sender : source;
  QObject::connect(source, signal, form,
                   [form, from, handler] { Guarded([&] { (form->*handler)(from); }); });
}

}  // namespace vellumor
