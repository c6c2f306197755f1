#pragma once

// Every line of the program's log says when, which layer's category and what
// kind: "17/12/2026 21:30:05:123 kordo.devices warning: ...". A pattern in
// QT_MESSAGE_PATTERN takes the place of this one.
void fixarPadraoDoLog();
