// The start of an update: the engine erases the image window and marks the firmware as not
// valid.

#include "ui/tmform.h"

namespace virlok {

void TMForm::B1Click() {
    Update.start();
}

}  // namespace virlok
