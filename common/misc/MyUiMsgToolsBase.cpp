/*
 * Defines the defaulted constructor and destructor of the message interface's base.
 */
#include "common/misc/MyUiMsgToolsBase.h"

MyUiMsgToolsBase::MyUiMsgToolsBase() = default;
MyUiMsgToolsBase::~MyUiMsgToolsBase() = default;
