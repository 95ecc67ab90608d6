// Names of the outside data site and of the game's publisher. They are
// settings of the build (CMake passes them to Vite), never fetched at run time.
declare const __KX_DATA_SITE_BASE__: string;
declare const __KX_DATA_SITE_NAME__: string;
declare const __KX_GAME_PUBLISHER_NAME__: string;

export const DATA_SITE_BASE: string = __KX_DATA_SITE_BASE__;
export const DATA_SITE_NAME: string = __KX_DATA_SITE_NAME__;
export const GAME_PUBLISHER_NAME: string = __KX_GAME_PUBLISHER_NAME__;
