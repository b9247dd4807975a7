import QtQuick
import ZiloMail

// The root view: the router's pages in the theme chosen by the settings' theme mode (blended over
// 200 ms), with the platform's text scale kept between 0.9 and 1.3, and the application-wide
// notice area at the bottom of the window.
Rectangle {
    id: root
    objectName: "ziloMailApp"
    readonly property string title: "ZILO Mail"
    readonly property var router: Providers.router

    implicitWidth: 1280
    implicitHeight: 720
    color: Theme.zilo.background

    Binding {
        target: Theme
        property: "mode"
        value: Providers.settings.settings.themeMode
    }
    // Every page reads its text sizes through the theme, so the clamp holds for all of them.
    Binding {
        target: Theme
        property: "textScale"
        value: Providers.textScale
    }

    Item {
        id: pages
        anchors.fill: parent

        Repeater {
            id: stack
            model: root.router.pageModel

            delegate: Item {
                id: page
                required property int index
                required property string route
                required property string location
                required property var parameters
                required property var extra
                required property string text

                objectName: "page_" + route
                width: pages.width
                height: pages.height
                // The top page; a child route also keeps its parent (the mail shell under the
                // settings) on screen.
                readonly property bool isTop: index === stack.count - 1
                visible: isTop || (index === stack.count - 2 && root.router.route === "mailSettings")

                Loader {
                    anchors.fill: parent
                    sourceComponent: ({
                        splash: splashPage, signIn: signInPage, authCallback: callbackPage, mail: mailPage,
                        mailSettings: settingsPage, compose: composePage, notFound: notFoundPage,
                        error: notFoundPage
                    })[page.route] || notFoundPage
                }

                Component { id: splashPage; Splash {} }
                Component { id: signInPage; SignInScreen {} }
                Component { id: callbackPage; AuthCallbackScreen { parameters: page.parameters } }
                Component { id: mailPage; MailShell {} }
                Component { id: settingsPage; SettingsScreen {} }
                Component { id: composePage; ComposeScreen { draft: page.extra } }
                Component { id: notFoundPage; NotFoundPage { text: page.text } }
            }
        }
    }

    NoticeArea {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
