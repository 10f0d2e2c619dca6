// Placeholder: filled in with the page-side script.
