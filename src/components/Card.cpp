#include "components/Card.h"

namespace vardenix::components {

Card::Card(QWidget* parent) : QFrame(parent)
{
    // Lets a style sheet's background and border radius paint the card.
    setAttribute(Qt::WA_StyledBackground, true);
}

}  // namespace vardenix::components
