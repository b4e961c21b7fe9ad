import { HttpContextToken } from '@angular/common/http';

/**
 * Set on requests to addresses that carry their own authorisation or need
 * none: they get no Authorization header and never wait for a token.
 */
export const SkipAuthentication = new HttpContextToken<boolean>(() => false);
