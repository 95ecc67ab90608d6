// Made at build time by plugins/pet-catalog.ts from libs/varo-model/data.
declare module 'virtual:pet-catalog' {
  export const PET_DOCUMENT: unknown;
  export const NAMES_EN: unknown;
  export const NAMES_ES: unknown;
}
