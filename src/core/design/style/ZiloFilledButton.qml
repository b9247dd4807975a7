import ZiloMail.Design

// The filled button of the design system (see ZiloButton).
ZiloButton {
    kind: "filled"
}
