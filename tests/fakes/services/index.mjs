// Every service the fake server plays. A service module exports
// register(router, ctx); see ../README.md.
import * as update from './update.mjs';
import * as appInsights from './app_insights.mjs';
import * as downloads from './downloads.mjs';
import * as flags from './flags.mjs';
import * as identity from './identity.mjs';
import * as library from './library.mjs';
import * as libraryJobs from './library_jobs.mjs';
import * as marketplace from './marketplace.mjs';
import * as quevant from './quevant.mjs';
import * as telemetry from './telemetry.mjs';

export const services = [update, appInsights, downloads, flags, identity, library, libraryJobs, marketplace, quevant, telemetry];
