// The image files the game loads during start-up, in the order it loads them (menus, head-up
// display, the objects' images, the ship model's texture, sky box, lens flare), for the start-up
// to have them decoded ahead of need. The loaders name their own files; a name missing here is
// only decoded when it is loaded.
#pragma once

// Sides of the blank render targets the world makes during start-up (the portal's and the radial
// blur's): they count in the texture total before any image.
inline constexpr int kPortalTargetSide = 1024;
inline constexpr int kBlurTargetSide = 512;

inline constexpr const char* kStartupImageFiles[] = {
    "./textures/menue_1a.jpg", "./textures/menue_1b.jpg", "./textures/menue_1c.jpg",
    "./textures/menue_destroyed.jpg", "./textures/menue_finished.jpg", "./textures/mainmenu.jpg",
    "./textures/button_spielen_enabled.jpg", "./textures/button_spielen_disabled.jpg",
    "./textures/button_optionen_enabled.jpg", "./textures/button_optionen_disabled.jpg",
    "./textures/button_hilfe_enabled.jpg", "./textures/button_hilfe_disabled.jpg",
    "./textures/button_exit_enabled.jpg", "./textures/button_exit_disabled.jpg",
    "./textures/speed_full.jpg", "./textures/negativ_speed_full.jpg", "./textures/shield_full.jpg",
    "./textures/warpcore.jpg", "./textures/speed_background.jpg", "./textures/shield.jpg",
    "./textures/borgLogo.jpg", "./textures/borgEnergie.jpg", "./textures/torp.jpg",
    "./models/enterprise/enterprise.jpg", "./textures/cube.jpg", "./textures/explosion.jpg",
    "./textures/blitz1.png", "./textures/blitz2.png", "./textures/blitz3.png", "./textures/blitz4.png",
    "./textures/target.png", "./textures/wurmloch.png", "./textures/zusch.jpg",
    "./textures/earth-day.jpg", "./textures/earth-night.jpg", "./textures/earth-cloud.jpg",
    "./textures/planet.jpg", "./textures/planet-cloud.jpg", "./textures/nebel.png",
    "./textures/display.png", "./textures/buzz1.png", "./textures/buzz2.png", "./textures/buzz3.png",
    "./textures/buzz4.png", "./textures/sky_front.png", "./textures/sky_right.png",
    "./textures/sky_back.png", "./textures/sky_left.png", "./textures/sky_top.png",
    "./textures/sky_bottom.png", "./textures/HardGlow.bmp", "./textures/Halo.bmp",
    "./textures/BigGlow.bmp", "./textures/Streak.bmp"};
