#pragma once

#include "components/WrapLabel.h"

namespace vardenix::components {

// A label for a row of texts that share one line: it asks its layout for
// the whole text on one line, and when the row has less room it wraps
// (between words, or anywhere in a word longer than its width) and grows
// taller instead of being cut. Plain text only. Main thread only.
class FlowLabel : public WrapLabel {
    Q_OBJECT

public:
    explicit FlowLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

}  // namespace vardenix::components
