import QtQuick
import Qorv

// One sound row of the reader page: the caption, the slider over the row's window property and
// the value as text. The row's place picks the property; a move writes it and reports it.
Item {
    id: row
    objectName: "reader_slider_row"

    required property int index
    required property real min
    required property real max
    required property string label
    property var main: null

    // 0 speed, 1 volume, 2 and 3 the pauses, any other place expressiveness.
    readonly property string property_name: index >= 0 && index < 4
        ? ["reader_speed", "reader_volume", "reader_sentence_pause", "reader_paragraph_pause"][index]
        : "reader_noise_scale"
    readonly property real value: main ? main[property_name] : 0
    // Hundredths, halves away from zero, shown with a decimal point ("1.25×", "0.35 s").
    readonly property string value_text: {
        const k = NumberRules.percent(value)
        if (index === 1) return k + "%"
        const unit = index === 0 ? "×" : (index === 2 || index === 3) ? " s" : ""
        return NumberText.of_double(Number(k) / 100) + unit
    }

    height: Math.max(caption.implicitHeight, 24, value_label.implicitHeight)

    Text {
        id: caption
        objectName: "reader_slider_caption"
        width: 160
        height: row.height
        text: row.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    ValueSlider {
        id: slider
        x: 172
        width: Math.max(0, row.width - 236)
        height: 24
        min: row.min
        max: row.max
        value: row.value
        onChanged: (picked) => {
            if (!row.main) return
            row.main[row.property_name] = picked
            row.main.reader_settings_changed()
        }
    }
    MutedLabel {
        id: value_label
        objectName: "reader_slider_value"
        x: row.width - 52
        width: 52
        height: row.height
        text: row.value_text
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
    }
}
