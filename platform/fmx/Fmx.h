// The FMX classes, as thin classes over Qt Widgets: the application object and forms, the
// controls the programs use, the timer, the text type and the run-time text helpers.
#pragma once

#include "platform/fmx/Component.h"
#include "platform/fmx/Control.h"
#include "platform/fmx/Events.h"
#include "platform/fmx/Forms.h"
#include "platform/fmx/ListBox.h"
#include "platform/fmx/StdCtrls.h"
#include "platform/fmx/SysUtils.h"
#include "platform/fmx/Types.h"
#include "platform/fmx/UnicodeString.h"
