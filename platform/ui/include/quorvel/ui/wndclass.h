// Window classes by name: a class is a widget factory registered under a name
// that dialog templates and programs create windows of. Names compare without
// regard to case, as the platform's class names do. One registry per process.
#pragma once

#include "quorvel/core/types.h"

#include <QString>

#include <functional>

class QWidget;

namespace quorvel::ui {

// A registered class's number.
using ATOM = WORD;

// Class styles, kept with the class.
enum : UINT {
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DBLCLKS = 0x0008,
    CS_GLOBALCLASS = 0x4000,
};

// The class calls' errors.
enum : DWORD {
    ERROR_CANNOT_FIND_WND_CLASS = 1407,
    ERROR_CLASS_ALREADY_EXISTS = 1410,
    ERROR_CLASS_DOES_NOT_EXIST = 1411,
};

// What a window of a class is made from.
struct CreateStruct {
    QWidget* parent = nullptr;
    int id = 0;
    DWORD style = 0;
    QString text;
};

// Makes the window (a child of cs.parent); null when it cannot.
using WidgetFactory = std::function<QWidget*(const CreateStruct& cs)>;

// The class's atom (0xC000 and up), or 0 with ERROR_CLASS_ALREADY_EXISTS when
// the name is taken (ERROR_INVALID_PARAMETER for an empty name or no factory).
QUORVEL_EXPORT ATOM RegisterWindowClass(const QString& name, WidgetFactory factory, UINT classStyle = 0);
// FALSE with ERROR_CLASS_DOES_NOT_EXIST when there is no such class.
QUORVEL_EXPORT BOOL UnregisterWindowClass(const QString& name);
// The atom of a registered class, 0 when there is none.
QUORVEL_EXPORT ATOM FindWindowClass(const QString& name);
QUORVEL_EXPORT UINT WindowClassStyle(const QString& name);
// A window of the class, or null (ERROR_CANNOT_FIND_WND_CLASS when the class is
// not registered). Its objectName is its id.
QUORVEL_EXPORT QWidget* CreateWindowOfClass(const QString& name, const CreateStruct& cs);

}  // namespace quorvel::ui
