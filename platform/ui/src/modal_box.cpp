/*
 * Counts the live box scopes, so nested boxes keep InModalBoxHere true until the outermost scope
 * has ended.
 */
#include "modal_box_private.h"

#include "gui_thread_private.h"

namespace quorvel::ui::detail {

namespace {

int g_boxDepth = 0;  // GUI thread only

}  // namespace

ModalBoxScope::ModalBoxScope() { ++g_boxDepth; }

ModalBoxScope::~ModalBoxScope() { --g_boxDepth; }

bool InModalBoxHere() { return (!QCoreApplication::instance() || OnGuiThread()) && g_boxDepth > 0; }

}  // namespace quorvel::ui::detail
