#pragma once

#include <QString>

#include <random>

// Random text-box contents and page settings, for checking the wrapping of the form's boxes
// against lines measured whole.
struct BoxCase
{
    QString text;
    int dpi = 96;         // DpiX = DpiY
    int clientWidth = 68; // mm
    int budget = 49;      // RowMaxCharCount
};

// Chinese, Latin, Korean, punctuation or a mix of them, with a CR LF now and then; dpi from
// 72 to 600, ClientWidth from 30 to 95, RowMaxCharCount from 5 to 80 (often 49).
BoxCase randomBoxCase(std::mt19937 &random);

// Width of the clip of a box line in logical units, with the table's left edge at 15 mm.
int boxClipWidth(int dpi, int clientWidth);
