// Tool command codes (the high word of a command) that cells, series,
// stacks and windows send and answer.
#pragma once

enum : int {
  GL_CMD_ZOOM = 0x10000,
  GL_CMD_LEVEL = 0x30000,
  GL_CMD_STACK = 0x60000,
  GL_CMD_ROTATE = 0x90000,
  GL_CMD_TILE = 0x80000,
  GL_CMD_GLASS = 0xA0000,
  GL_CMD_SELECT = 0xB0000,
  GL_CMD_ANNOTATE = 0xC0000,
  GL_CMD_PRINT = 0xD0000,
  GL_CMD_LINK = 0xE0000,
  GL_CMD_SEND = 0xF0000,
  GL_CMD_TOGGLE_SELECT = 0x10C0000,
  GL_CMD_ACTIVATE = 0x10D0000,
  GL_CMD_CLICK = 0x10E0000,
  GL_CMD_DOUBLE_CLICK = 0x10F0000,
  GL_CMD_NEXT_PAGE = 0x1180000,
  GL_CMD_PREVIOUS_PAGE = 0x1190000,
};
