export const vendor = "fixture";
