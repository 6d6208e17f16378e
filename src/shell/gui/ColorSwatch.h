#pragma once
#include <QLabel>
#include <cstdint>

namespace zr {

// A label used as a colour swatch: its background colour is the value.
uint32_t SwatchColor(const QLabel* swatch);
void SetSwatchColor(QLabel* swatch, uint32_t color);

} // namespace zr
