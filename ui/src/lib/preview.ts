// The sample module is fetched only when the browser preview first needs it.
export const loadPreview = () => import("../preview/sample");
