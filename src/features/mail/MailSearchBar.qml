import QtQuick
import QtQuick.Templates as T
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The search field: a magnifier, the text (the query's text follows 350 ms after typing stops),
// "Clear search" while the query is not empty, and the filters menu. It takes the keyboard focus
// on every focus request, and empties itself when the query's text is emptied elsewhere.
Item {
    id: bar
    objectName: "mailSearchBar"
    readonly property alias field: field
    // The filters menu, made the first time it opens: nothing of it is built with the bar.
    property QtObject filtersMenu: null
    function toggleFilters() {
        if (!filtersMenu) {
            const component = Qt.createComponent(Qt.resolvedUrl("SearchFiltersMenu.qml"))
            filtersMenu = component.createObject(filterButton, { anchorButton: filterButton })
            if (!filtersMenu) {
                console.warn("the filters menu cannot be shown:", component.errorString())
                return
            }
        }
        if (filtersMenu.opened || filtersMenu.visible) filtersMenu.close()
        else filtersMenu.open()
    }
    // The delay between the last keystroke and the search.
    property int debounce: 350

    implicitWidth: 400
    implicitHeight: 44

    Timer {
        id: pause
        interval: bar.debounce
        onTriggered: SearchLogic.setText(field.text)
    }
    Connections {
        target: SearchLogic
        function onTextEmptied() {
            pause.stop()
            field.text = ""
        }
    }
    Connections {
        target: Providers.mailbox
        // Only a bar on screen takes the focus (a layout may keep another one hidden).
        function onSearchFocusRequestChanged() { if (bar.visible) field.forceActiveFocus() }
    }
    // A bar made anew when the layout changes starts with the text being searched for, so that
    // resizing the window does not empty the field.
    Component.onCompleted: field.text = SearchLogic.text
    Component.onDestruction: pause.stop()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.zilo.surfaceMuted
        border.width: field.activeFocus ? 1.5 : 0
        border.color: Theme.zilo.accent
    }
    ZiloIcon {
        id: magnifier
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 18
        color: Theme.zilo.textMuted
    }
    // The field on the text input template with its own placeholder: the search bar, part of
    // the first mailbox frame, loads no control style.
    T.TextField {
        id: field
        implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                                placeholder.implicitWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                                 placeholder.implicitHeight + topPadding + bottomPadding)
        verticalAlignment: TextInput.AlignVCenter
        objectName: "searchField"
        anchors.left: magnifier.right
        anchors.leftMargin: 6
        anchors.right: clearButton.visible ? clearButton.left : filterButton.left
        anchors.verticalCenter: parent.verticalCenter
        background: null
        padding: 6
        font: Theme.type.bodyMedium.font
        color: Theme.zilo.text
        placeholderText: "Search mail or people\u2026"
        placeholderTextColor: Theme.zilo.textFaint
        selectionColor: Theme.withOpacity(Theme.zilo.accent, 0.3)
        selectedTextColor: Theme.zilo.text
        inputMethodHints: Qt.ImhNoPredictiveText
        Accessible.role: Accessible.EditableText
        Accessible.name: "Search mail"
        Accessible.description: placeholderText
        onTextEdited: pause.restart()
        // Escape leaves the field (the shell's Esc then closes what is open).
        Keys.onEscapePressed: (event) => { event.accepted = false; bar.forceActiveFocus() }
        Text {
            id: placeholder
            x: field.leftPadding
            y: field.topPadding
            width: field.width - field.leftPadding - field.rightPadding
            height: field.height - field.topPadding - field.bottomPadding
            text: field.placeholderText
            font: field.font
            color: field.placeholderTextColor
            verticalAlignment: field.verticalAlignment
            elide: Text.ElideRight
            visible: !field.length && !field.preeditText
            // The field's description says it already.
            Accessible.ignored: true
        }
    }
    ZiloIconButton {
        id: clearButton
        objectName: "clearSearchButton"
        visible: !SearchLogic.queryEmpty
        anchors.right: filterButton.left
        anchors.verticalCenter: parent.verticalCenter
        iconName: "close"
        iconSize: 18
        toolTipText: "Clear search"
        onClicked: {
            pause.stop()
            field.text = ""
            SearchLogic.clear()
        }
    }
    ZiloIconButton {
        id: filterButton
        objectName: "filtersButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        toolTipText: "Filters"
        Accessible.description: SearchLogic.hasFilters ? "Filters on" : ""
        contentItem: Item {
            implicitWidth: 20
            implicitHeight: 20
            ZiloIcon {
                anchors.centerIn: parent
                name: "tune"
                size: 19
                color: SearchLogic.hasFilters ? Theme.zilo.accent : Theme.zilo.textMuted
            }
            Rectangle {
                objectName: "filtersDot"
                visible: SearchLogic.hasFilters
                width: 7
                height: 7
                radius: 3.5
                color: Theme.zilo.accent
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -2
                anchors.topMargin: -2
            }
        }
        onClicked: bar.toggleFilters()
    }
}
