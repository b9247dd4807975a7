import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Mail

// The search bar's filters menu (MailSearchBar makes it by its address on first opening, so that
// none of the menu's types load before the mailbox's first rows): unread, starred, with
// attachments, all folders, and clearing them.
ZiloMenu {
    objectName: "filtersMenu"
    // The filters button the menu drops from, its parent.
    property Item anchorButton: null
    x: -176
    y: anchorButton ? anchorButton.height + 6 : 0
    closePolicy: B.Popup.CloseOnEscape | B.Popup.CloseOnPressOutsideParent

    Item {
        implicitWidth: 200
        implicitHeight: 30
        ZiloText {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "Filter messages"
            textStyle: Theme.type.labelSmall
            letterSpacing: 0.3
            color: Theme.zilo.textMuted
            Accessible.role: Accessible.Heading
        }
    }
    FilterOption { objectName: "filterUnread"; text: "Unread"; iconName: "mark_unread"; option: "unread"; checked: SearchLogic.unreadOnly }
    FilterOption { objectName: "filterStarred"; text: "Starred"; iconName: "star"; option: "starred"; checked: SearchLogic.starredOnly }
    FilterOption { objectName: "filterAttachment"; text: "Has attachment"; iconName: "attach"; option: "attachment"; checked: SearchLogic.hasAttachment }
    FilterOption { objectName: "filterAllFolders"; text: "All folders"; iconName: "folder"; option: "allFolders"; checked: SearchLogic.allFolders }
    B.MenuSeparator {
        visible: SearchLogic.hasFilters
        height: visible ? implicitHeight : 0
        contentItem: Rectangle { implicitHeight: 1; color: Theme.zilo.border }
    }
    ZiloMenuItem {
        objectName: "clearFilters"
        visible: SearchLogic.hasFilters
        height: visible ? implicitHeight : 0
        text: "Clear filters"
        iconName: "close"
        onTriggered: SearchLogic.clearFilters()
    }
}
