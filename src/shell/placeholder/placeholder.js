// Stands in for the page until ui/dist exists: shows that the bridge is there.
const status = document.getElementById("status");
if (status && window.__VELLORAN__) status.textContent = "The page is not built yet (bridge ready).";
