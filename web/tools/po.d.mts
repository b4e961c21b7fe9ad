export const PATHS: { table: string; output: string };
export function toPo(messages: Record<string, unknown>): string;
