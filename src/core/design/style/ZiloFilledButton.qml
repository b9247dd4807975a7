import ZiloMail

// The filled button of the design system (see ZiloButton).
ZiloButton {
    kind: "filled"
}
